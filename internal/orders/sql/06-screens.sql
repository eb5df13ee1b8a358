-- why: every press of a kitchen screen holds the card's bill first, as sending and cancelling do,
-- so a cancel at the till and a press on the screen never judge the same dish at once.
create or replace function orders.start_cooking(p_bar_id uuid, p_card_id uuid, p_job_id uuid) returns void
language plpgsql as $$
begin
  perform orders.lock_cooking(p_bar_id, p_card_id, 'kitchen');
  perform tickets.start_cooking(p_card_id, p_job_id);
end $$;

create or replace function orders.ready_dishes(p_bar_id uuid, p_card_id uuid, p_items uuid[], p_rounds integer[] default null)
returns void
language plpgsql as $$
begin
  perform orders.lock_cooking(p_bar_id, p_card_id, 'kitchen');
  perform tickets.ready_dishes(p_card_id, p_items, p_rounds);
end $$;

create or replace function orders.hand_dishes(p_bar_id uuid, p_card_id uuid, p_items uuid[], p_rounds integer[] default null)
returns void
language plpgsql as $$
begin
  perform orders.lock_cooking(p_bar_id, p_card_id, 'kitchen');
  perform tickets.hand_dishes(p_card_id, p_items, p_rounds);
end $$;

create or replace function orders.pour_dishes(p_bar_id uuid, p_card_id uuid, p_items uuid[], p_rounds integer[])
returns void
language plpgsql as $$
begin
  perform orders.lock_cooking(p_bar_id, p_card_id, 'bar');
  perform tickets.pour_dishes(p_card_id, p_items, p_rounds);
end $$;

create or replace function orders.acknowledge_cancel(p_bar_id uuid, p_card_id uuid, p_item_id uuid,
                                                     p_place text default 'kitchen')
returns void
language plpgsql as $$
begin
  perform orders.lock_cooking(p_bar_id, p_card_id, p_place);
  perform tickets.acknowledge_cancel(p_card_id, p_item_id);
end $$;

create or replace function orders.recall_dishes(p_bar_id uuid, p_card_id uuid, p_items uuid[], p_rounds integer[],
                                                p_place text default 'kitchen')
returns void
language plpgsql as $$
begin
  perform orders.lock_cooking(p_bar_id, p_card_id, p_place);
  perform tickets.recall_dishes(p_card_id, p_items, p_rounds);
end $$;

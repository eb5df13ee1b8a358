-- why: the composition in force at a moment is the latest that has started; later ones wait for
-- their day and earlier ones stay, because past sales are counted by what stood then. No column
-- says which is which: the moment alone does.

create or replace function recipes.card_at(p_line_id uuid, p_when timestamptz default now()) returns uuid
language sql stable as $$
  select c.id from recipes.cards c
   where c.line_id = p_line_id and c.starts_at <= coalesce(p_when, now())
   order by c.starts_at desc
   limit 1
$$;

-- why: what one sale of the line takes off the shelf at that moment; a line without a card, such
-- as a draught portion, takes nothing here.
create or replace function recipes.components_of(p_line_id uuid, p_when timestamptz default now())
returns table (stock_item_id uuid, quantity numeric)
language sql stable as $$
  select k.stock_item_id, k.quantity
    from recipes.components k
   where k.card_id = recipes.card_at(p_line_id, p_when)
   order by k.place
$$;

-- why: the sheet reads grams and millilitres; an output left empty on a weighed or liquid line
-- means as net, on a piece line that nobody has weighed it yet. A line whose item the stock no
-- longer lists drops out.
create or replace function recipes.lines_of(p_card_id uuid)
returns table (place integer, stock_item_id uuid, name text, unit text, gross numeric, net numeric, output numeric)
language sql stable as $$
  select k.place, k.stock_item_id, s.name, s.unit,
         k.quantity * recipes.per(s.unit), k.net * recipes.per(s.unit),
         coalesce(k.output, case when s.unit <> 'шт' then k.net end) * 1000
    from recipes.components k
    join stock.list_items() s on s.id = k.stock_item_id
   where k.card_id = p_card_id
$$;

-- why: every composition is priced at today's average on the shelf; a prep too, since a sale
-- takes the prep itself, cooked earlier in its batch.
create or replace function recipes.cost_of(p_item uuid, p_quantity numeric) returns numeric
language sql stable as $$
  select coalesce(stock.average_cost(p_item), 0) * p_quantity
$$;

-- why: every tech card keeps one TTK number for good, taken with its first composition; the
-- table lock makes numbers follow each other without gaps or twins until the writer commits.
create or replace function recipes.numbered(p_line_id uuid) returns integer
language plpgsql as $$
declare
  v_number integer;
begin
  select m.number into v_number from recipes.methods m where m.line_id = p_line_id;
  if found then
    return v_number;
  end if;
  lock table recipes.methods in share row exclusive mode;
  insert into recipes.methods (line_id, number)
  select p_line_id, coalesce(max(m.number), 0) + 1 from recipes.methods m
  on conflict (line_id) do nothing;
  select m.number into v_number from recipes.methods m where m.line_id = p_line_id;
  return v_number;
end
$$;

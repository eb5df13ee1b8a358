-- why: a tech card says what one sale of a line takes off the shelf: stock items and the gross
-- of each in the item's stock unit. The line is a menu position or a prep's stock item, known
-- only to its own area, so it is kept by key without a foreign key; so is the stock item.
-- why: NaN passes "> 0" in PostgreSQL, so it is refused by name.
create schema recipes;

create table recipes.components (
  id uuid primary key,
  line_id uuid not null,
  stock_item_id uuid not null,
  quantity numeric(20,6) not null check (quantity > 0 and quantity <> 'NaN'),
  unique (line_id, stock_item_id)
);
create index components_line_idx on recipes.components (line_id);

-- why: the first writer of a card line, which the menu's move of its old card lines calls right
-- after this migration; one stock item stands once in a card, so a second write changes it.
create function recipes.set_component(p_line_id uuid, p_stock_item_id uuid, p_quantity numeric) returns void
language plpgsql as $$
begin
  if p_quantity is null or p_quantity <= 0 or p_quantity = 'NaN' then
    raise exception using errcode = 'ZB001', message = 'Строка техкарты — это положительное количество.';
  end if;
  insert into recipes.components (id, line_id, stock_item_id, quantity)
  values (gen_random_uuid(), p_line_id, p_stock_item_id, p_quantity)
  on conflict (line_id, stock_item_id) do update set quantity = excluded.quantity;
end
$$;
